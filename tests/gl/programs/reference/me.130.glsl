#version 130
#extension GL_ARB_uniform_buffer_object: require
uniform mat3 eye_obj_normal_matrix;
uniform mat4 eye_obj_matrix;
uniform Transform
{
	mat4 projection_matrix;
};
in vec3 normal;
in vec4 color;
out vec4 v_color;
in vec4 vertex;
out vec3 v_eye_normal;
out vec3 v_eye_incident_dir;
void main()
{
	v_color = color;
	v_eye_normal = eye_obj_normal_matrix*normal;
	vec4 eye_vertex = eye_obj_matrix*vertex;
	v_eye_incident_dir = normalize(eye_vertex.xyz);
	gl_Position = projection_matrix*eye_vertex;
}
//// fragment
#version 130
#extension GL_ARB_uniform_buffer_object: require
uniform samplerCube environment;
uniform EnvMap
{
	mat3 env_eye_matrix;
};
uniform Material
{
	float reflectivity;
};
in vec4 v_color;
in vec3 v_eye_normal;
in vec3 v_eye_incident_dir;
out vec4 frag_color;
void main()
{
	frag_color = vec4(v_color.rgb+(texture(environment, (env_eye_matrix*reflect(v_eye_incident_dir, normalize(v_eye_normal)))).rgb*reflectivity), v_color.a);
}
