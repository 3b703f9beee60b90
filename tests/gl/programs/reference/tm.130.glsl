#version 130
#extension GL_ARB_uniform_buffer_object: require
uniform mat4 eye_obj_matrix;
uniform Transform
{
	mat4 projection_matrix;
};
in vec4 color;
out vec4 v_color;
in vec4 texcoord;
in vec4 vertex;
out vec2 v_texture_coord;
void main()
{
	v_color = color;
	v_texture_coord = texcoord.xy;
	gl_Position = projection_matrix*(eye_obj_matrix*vertex);
}
//// fragment
#version 130
#extension GL_ARB_uniform_buffer_object: require
uniform sampler2D diffuse_map;
in vec4 v_color;
in vec2 v_texture_coord;
out vec4 frag_color;
void main()
{
	frag_color = (v_color*texture(diffuse_map, v_texture_coord));
}
