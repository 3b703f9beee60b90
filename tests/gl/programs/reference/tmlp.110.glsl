varying vec2 v_texture_coord;
varying vec3 v_eye_normal;
varying vec3 v_eye_incident_dir;
varying vec3 v_eye_light_dir;
void main()
{
	v_texture_coord = gl_MultiTexCoord0.xy;
	v_eye_normal = gl_NormalMatrix*gl_Normal;
	vec4 eye_vertex = gl_ModelViewMatrix*gl_Vertex;
	v_eye_incident_dir = normalize(eye_vertex.xyz);
	vec4 eye_light_position = (gl_LightSource[0]).position;
	v_eye_light_dir = normalize(eye_light_position.xyz-eye_vertex.xyz*eye_light_position.w);
	gl_Position = gl_ProjectionMatrix*eye_vertex;
}
//// fragment
uniform sampler2D diffuse_map;
varying vec2 v_texture_coord;
varying vec3 v_eye_normal;
varying vec3 v_eye_incident_dir;
varying vec3 v_eye_light_dir;
void main()
{
	vec4 diffuse_sample = texture2D(diffuse_map, v_texture_coord);
	vec3 n_eye_normal = normalize(v_eye_normal);
	gl_FragColor = vec4(((gl_LightModel.ambient.rgb*gl_FrontMaterial.ambient.rgb*diffuse_sample.rgb)+((max(dot(n_eye_normal, normalize(v_eye_light_dir)), 0.0)*(gl_LightSource[0]).diffuse.rgb)*gl_FrontMaterial.diffuse.rgb*diffuse_sample.rgb)+((pow(max(dot(normalize(v_eye_light_dir-v_eye_incident_dir), n_eye_normal), 0.0), gl_FrontMaterial.shininess)*(gl_LightSource[0]).specular.rgb)*gl_FrontMaterial.specular.rgb)), (gl_FrontMaterial.diffuse.a*diffuse_sample.a));
}
